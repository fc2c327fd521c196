/* A C host built against an installed package: writes a register by name and
 * reads it back by name and by address. */
#include <quorix_scaler.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    const char* name = "i_rescaler.config.res_owidth";
    const char* expected = "i_rescaler.config.res_owidth 0500\n";
    char dump[128];
    uint32_t word = 0;
    quorix_error_t result = quorix_write_config_string(name, "500");
    if (result != 0) {
        fprintf(stderr, "host: writing %s gave %d\n", name, (int)result);
        return 1;
    }
    memset(dump, 'x', sizeof dump);
    result = quorix_read_config_string(name, dump, sizeof dump);
    if (result != 0 || strcmp(dump, expected) != 0) {
        fprintf(stderr, "host: reading %s gave %d and \"%.*s\"\n", name, (int)result,
                (int)sizeof dump - 1, dump);
        return 1;
    }
    result = quorix_read_config(&word, 0x14, 1);
    if (result != 0 || word != 0x500) {
        fprintf(stderr, "host: word 0x14 reads %d and 0x%X\n", (int)result, (unsigned)word);
        return 1;
    }
    quorix_reset();
    printf("host ok\n");
    return 0;
}
