// paramlabel (to be written)
