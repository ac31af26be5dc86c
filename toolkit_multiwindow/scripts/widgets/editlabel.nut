// editlabel (to be written)
