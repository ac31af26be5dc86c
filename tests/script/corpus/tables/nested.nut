var cfg = { audio = { rate = 48000, channels = [1, 2] }, name = "x" };
print(cfg.audio.rate + " " + cfg.audio.channels[1] + "\n");
cfg.audio.rate = 44100;
print(cfg["audio"]["rate"] + "\n");
cfg.audio.extra := { deep = "yes" };
print(cfg.audio.extra.deep + "\n");
