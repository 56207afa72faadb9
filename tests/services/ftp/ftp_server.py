# A loopback FTP server for the FTP tests: one user with a given home, a free port printed
# on the first line of standard output, and a hard time limit after which it exits.
import logging
import os
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

home, user, password, limit = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
logging.getLogger("pyftpdlib").addHandler(logging.NullHandler())
logging.getLogger("pyftpdlib").setLevel(logging.CRITICAL)
logging.getLogger("pyftpdlib").propagate = False
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmwMT")
FTPHandler.authorizer = authorizer
FTPHandler.banner = "vantor test server ready"
FTPHandler.auth_failed_timeout = 0
server = FTPServer(("127.0.0.1", 0), FTPHandler)
print(server.socket.getsockname()[1], flush=True)
threading.Timer(limit, lambda: os._exit(0)).start()
server.serve_forever(handle_exit=False)
