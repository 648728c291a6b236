/* A shared library that is no engine module: it exports no load entry. */

int vyn_test_not_a_module(void)
{
    return 1;
}
