/* The public header is plain C and the shared library exports what it declares. */
#include "tarsel_vrx.h"

#include <stdio.h>
#include <string.h>

int main(void)
{
    /* Starts as a non-null pointer, so the NULL check below proves that the failed call cleared
       it. */
    tarsel_vrx_decode_ctx* ctx = (tarsel_vrx_decode_ctx*)&ctx;
    const unsigned char frame[20] = {'V', 'R', 'X', '1'};
    int failures = 0;
    if (tarsel_vrx_get_version() != 0x050400u)
        ++failures;
    if (tarsel_vrx_decode_ctx_new(&ctx, frame, sizeof frame, TARSEL_VRX_IMAGE_16BIT_15, 1) !=
            TARSEL_VRX_ERROR_NOT_VRX ||
        ctx != NULL)
        ++failures;
    if (strcmp(tarsel_vrx_strerror(TARSEL_VRX_ERROR_NOT_VRX), "File is not Tarsel Vrx") != 0)
        ++failures;
    /* The failed creation above must have set this: version 0x050400, category 3, place 0xEC
       (236). The order of the calls therefore matters. */
    if (tarsel_vrx_error_detail_code() != 0x50400000300ecull)
        ++failures;
    tarsel_vrx_decode_destroy(NULL);
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures != 0;
}
