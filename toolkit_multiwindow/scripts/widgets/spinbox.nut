// spinbox (to be written)
