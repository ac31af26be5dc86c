// nextprevbutton (to be written)
