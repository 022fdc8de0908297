// Key functions of the renderer's shared classes live here once they exist.
namespace QuenraMaxIface {
int version() { return 1; }
} // namespace QuenraMaxIface
