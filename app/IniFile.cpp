// placeholder until the settings-file class lands
