// Linked with every object of one layer and only the layers below it: the
// link fails when a source of that layer calls into a layer above.
int main() { return 0; }
