// impulse_mixerstrip (to be written)
