// scrollarea (to be written)
