// The owner of precompiled headers that other programs of the build reuse (see
// shared_precompiled_headers.cmake); it has nothing to do when run.
int main() {
    return 0;
}
