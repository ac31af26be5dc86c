// meters (to be written)
