var counter = {
    count = 0,
    function bump() {
        count++;
        return this;
    }
};
counter.bump().bump().bump();
print(counter.count + "\n");
