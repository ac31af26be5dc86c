// multilinelabel (to be written)
