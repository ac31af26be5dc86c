// slider (to be written)
