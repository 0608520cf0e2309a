/* Linked into every program of scripts/sanitize-app.sh's build: the Vulkan loader unloads the software
   driver with its instance, and the leak checker can then name neither the driver nor its blocks kept
   until exit; pinned at start, they are named (and suppressed) by library. */
#include <dlfcn.h>

__attribute__((constructor)) static void dalvPinVulkanDriver(void)
{
    dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NODELETE);
}
