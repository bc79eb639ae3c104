import pytest


def pytest_configure(config):
    config.addinivalue_line("markers", "install: builds the package into a venv (slow)")
