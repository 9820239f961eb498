// Placeholder: the demo directory generator.
int main() { return 0; }
