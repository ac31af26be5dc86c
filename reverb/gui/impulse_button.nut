// impulse_button (to be written)
