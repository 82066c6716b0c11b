// SPDX-License-Identifier: MIT
// A small program for the picture of a binary file: a few readable strings among machine code.
#include <cstdio>

int main(int argc, char**)
{
    std::puts(argc > 1 ? "Troppi argomenti." : "Buongiorno! Questo programma saluta e basta.");
    return 0;
}
