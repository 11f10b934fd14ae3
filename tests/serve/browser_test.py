"""`mvdb serve` in a real browser: headless Chromium driven by Selenium,
used as a person would. Saves a screenshot of an item page."""
import argparse
import json
import os
import sys
import urllib.parse
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

import serve_harness as harness

ARGS = None


def start_browser():
    options = webdriver.ChromeOptions()
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1000,900", "--lang=en"):
        options.add_argument(flag)
    options.binary_location = ARGS.chromium
    return webdriver.Chrome(service=Service(ARGS.chromedriver), options=options)


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.catalogue = harness.Catalogue(ARGS.tool, ARGS.fixture)
        cls.server = harness.Server(cls.catalogue)
        cls.browser = start_browser()
        cls.browser.implicitly_wait(5)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.stop()
        cls.catalogue.remove()

    def follow(self, element):
        """Clicks a link or button and waits until the next page has replaced
        this one: an element looked up sooner could be the old page's."""
        page = self.browser.find_element(By.TAG_NAME, "html")
        element.click()
        WebDriverWait(self.browser, 10).until(expected_conditions.staleness_of(page))

    def log_in(self, name, password):
        browser = self.browser
        browser.delete_all_cookies()
        browser.get(self.server.url + "/")
        self.assertTrue(browser.current_url.endswith("/login"))
        browser.find_element(By.ID, "name").send_keys(name)
        browser.find_element(By.ID, "password").send_keys(password)
        self.follow(browser.find_element(By.ID, "login"))
        self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, "Categories")

    def test_a_household_member_and_the_administrator(self):
        browser = self.browser
        self.log_in(*harness.ADMIN[:2])
        self.assertIn("Films (252)", browser.find_element(By.TAG_NAME, "main").text)
        self.follow(browser.find_element(By.LINK_TEXT, "Films"))
        self.assertIn("page 1 of 3", browser.find_element(By.ID, "page").text)
        self.follow(browser.find_element(By.ID, "next"))
        self.assertIn("page 2 of 3", browser.find_element(By.ID, "page").text)
        self.assertEqual(len(browser.find_elements(By.CSS_SELECTOR, "a.item")), 100)

        self.follow(browser.find_element(By.LINK_TEXT, "Search"))
        box = browser.find_element(By.ID, "q")
        box.send_keys("ｓｔａｒ　ｗａｒｓ")
        self.follow(browser.find_element(By.ID, "find"))
        self.follow(browser.find_element(By.LINK_TEXT, harness.STAR_WARS))
        self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, harness.STAR_WARS)
        picture = browser.find_element(By.CSS_SELECTOR, "img.piece")
        self.assertGreater(browser.execute_script("return arguments[0].naturalWidth;", picture), 0)
        self.assertIn("A long time ago", browser.find_element(By.TAG_NAME, "pre").text)
        os.makedirs(ARGS.artefacts, exist_ok=True)
        browser.save_screenshot(os.path.join(ARGS.artefacts, "serve-item-page.png"))

        browser.get(self.server.url + "/item/%d" % self.catalogue.script_item)
        self.assertEqual(browser.find_element(By.TAG_NAME, "h1").text, harness.SCRIPT_TITLE)
        self.assertEqual(browser.find_elements(By.CSS_SELECTOR, "main script"), [])
        self.assertTrue(browser.find_elements(By.LINK_TEXT, "Users"))
        self.follow(browser.find_element(By.LINK_TEXT, "Users"))
        self.assertIn("alice", browser.find_element(By.ID, "users").text)

        self.log_in(*harness.PLAIN[:2])
        self.assertEqual(browser.find_elements(By.LINK_TEXT, "Users"), [])
        browser.get(self.server.url + "/admin/users")
        self.assertIn("403", browser.find_element(By.TAG_NAME, "h1").text)
        token = browser.get_cookie("mvdb_session")
        self.assertTrue(token["httpOnly"])
        self.assertEqual(token["sameSite"], "Strict")
        status, _ = self.server.get_json("/api/users", token["value"])
        self.assertEqual(status, 403)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--artefacts", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
