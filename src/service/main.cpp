// Program entry of RostermarkMonitorService.
int main() { return 0; }
