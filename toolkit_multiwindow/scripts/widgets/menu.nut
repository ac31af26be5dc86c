// menu (to be written)
