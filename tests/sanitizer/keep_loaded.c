/* Linked into every program of the sanitizer build only: libraries stay loaded until the
 * process ends, so the leak check at exit can still name the library of each allocation
 * (Qt unloads its plugins before that, which leaves their leaks nameless and impossible to
 * tell from ours). */
int dlclose(void* handle) {
    (void)handle;
    return 0;
}
