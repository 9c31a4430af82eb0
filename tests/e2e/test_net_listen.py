"""Where a Local Net server listens: on this computer only, unless the
registry setting RVX_LNET_ADDR names an address of one of its interfaces;
a text that is no address leaves it on 127.0.0.1."""
import socket
import subprocess

import pytest

# The Local Net tests' settings file and server port (fixtures taken over by name).
from test_net_link import port, settings  # noqa: F401
from winhost import DEMO_CONFIG, WINE_RUN, Host, wait_until

KEY = ["HKLM\\Software\\olvanta", "/v", "RVX_LNET_ADDR"]


def refuses(address, port):
    try:
        socket.create_connection((address, port), timeout=10).close()
        return False
    except OSError:
        return True


@pytest.mark.parametrize("setting, listening, refused", [
    (None, "127.0.0.1", "127.0.0.2"),
    ("127.0.0.2", "127.0.0.2", "127.0.0.1"),
    ("not an address", "127.0.0.1", "127.0.0.2"),
])
def test_the_server_listens_where_the_setting_says(port, tmp_path, setting, listening, refused):
    if setting is not None:
        subprocess.run([str(WINE_RUN), "reg", "add", *KEY, "/t", "REG_SZ", "/f", "/d", setting],
                       check=True, capture_output=True)
    try:
        with Host("nethost", DEMO_CONFIG, 0, tmp_path) as server:
            assert server("serve") == f"0 {port}"
            with socket.create_connection((listening, port), timeout=10):
                assert wait_until(lambda: server("clients") == "1")
            assert refuses(refused, port)
    finally:
        if setting is not None:
            subprocess.run([str(WINE_RUN), "reg", "delete", *KEY, "/f"], capture_output=True)
