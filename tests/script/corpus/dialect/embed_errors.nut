var sources = [
    "return embed \"data/missing.bin\";",
    "return embed 'a';",
    "return embed 5;",
    "return embed;",
];
foreach (source in sources) {
    try {
        compilestring(source);
        print("compiled\n");
    } catch (e) {
        print(e + "\n");
    }
}
