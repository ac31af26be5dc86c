// menubar (to be written)
