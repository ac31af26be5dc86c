// svgbutton (to be written)
