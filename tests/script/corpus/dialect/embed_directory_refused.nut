try {
    compilestring("return embed \"data\";");
    print("compiled\n");
} catch (e) {
    print("refused\n");
}
