// svglabel (to be written)
