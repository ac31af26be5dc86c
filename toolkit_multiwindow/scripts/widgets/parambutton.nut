// parambutton (to be written)
