// imageview (to be written)
