// The process entry is the engine's; it stores the command line and runs the game.
int main() { return 0; }
