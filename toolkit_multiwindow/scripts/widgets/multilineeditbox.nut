// multilineeditbox (to be written)
