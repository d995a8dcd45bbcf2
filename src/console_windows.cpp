// La console di Windows: "cls" per pulire lo schermo, _getch per i tasti.
#ifdef _WIN32
#endif
