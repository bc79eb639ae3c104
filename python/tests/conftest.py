import pytest


def pytest_configure(config):
    config.addinivalue_line("markers", "install: builds and installs the package into a venv (slow)")
