// paramspin (to be written)
