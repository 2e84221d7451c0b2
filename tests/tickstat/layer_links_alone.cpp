// Linked with one of tickstat's layers whole and only the layers below it:
// the program links only if no code of that layer calls up a layer.
int main()
{
    return 0;
}
