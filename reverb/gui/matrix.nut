// matrix (to be written)
