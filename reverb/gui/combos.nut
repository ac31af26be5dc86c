// combos (to be written)
