// Test helper: an executable carrying the launcher's own version resource.
int main() { return 0; }
