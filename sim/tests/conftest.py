import pytest

from sim.tests.helpers import Running


@pytest.fixture
def running():
    r = Running()
    yield r
    r.close()


@pytest.fixture
def running485():
    r = Running(rs485=True)
    yield r
    r.close()
