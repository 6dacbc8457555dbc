// host/kexrun.cpp - kexrun.exe: loads kexcore.dll and runs a script file.
int main() { return 0; }
