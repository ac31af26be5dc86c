// textparser (to be written)
