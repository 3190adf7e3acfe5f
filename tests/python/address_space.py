"""For child interpreters that run under a limit on their address space: the
text of a function to put in their code, address_space(), the bytes of
address space the process uses now (its VmSize)."""

CHILD_CODE = r"""
def address_space():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
"""
