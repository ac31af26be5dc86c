// editbox (to be written)
