// scrollbar (to be written)
