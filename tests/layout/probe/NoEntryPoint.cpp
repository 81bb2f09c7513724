// A library that loads like any other but serves no class: it has no DllGetClassObject.
extern "C" int AnswerOfALibraryWithoutEntryPoint()
{
    return 42;
}
