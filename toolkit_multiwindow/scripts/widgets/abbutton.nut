// abbutton (to be written)
